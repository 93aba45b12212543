/*
 * Turns a resource name into a ticket whose state moves from Pending to Loaded or Failed.
 * RequestLoad creates or retrieves the resource on the calling thread, records it under its name
 * and its ticket, and queues a job on the manager's own work queue channel. handleRequest prepares
 * the resource on a worker thread, then handleResponse loads it on the thread that processes
 * responses and ends the ticket through Finish. m_Requests (by name) and m_Names (ticket to name)
 * must stay in step, since GetState and FindRequest reach a request only through m_Names.
 * PreloadGroup and PreloadFile bypass tickets and load at once.
 */
#include "GAPreloadManager.h"

#include <OgreMeshManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSkeletonManager.h>
#include <OgreTextureManager.h>

#include "GADataFile.h"
#include "GAGlobals.h"
#include "Gbk.h"

// Ogre::Singleton's constructor stores the new instance here, so getSingleton needs a constructed
// manager.
template <> CGAPreloadManager* Ogre::Singleton<CGAPreloadManager>::msSingleton = nullptr;

CGAPreloadManager& CGAPreloadManager::getSingleton() { return *msSingleton; }
CGAPreloadManager* CGAPreloadManager::getSingletonPtr() { return msSingleton; }

namespace {

// Both RequestLoad and PreloadFile use this group, so they create and find the same resource for a
// name.
const char* const kPreloadGroup = "General";

// What a work queue thread gets: the ticket and the resource, which the manager
// keeps alive until the ticket ends.
struct PreloadJob {
    Ogre::BackgroundProcessTicket Ticket;
    Ogre::Resource* Resource;
};

} // namespace

CGAPreloadManager::CGAPreloadManager()
{
    m_Queue = Ogre::Root::getSingleton().getWorkQueue();
    // Root::initialise starts the queue; without it (tests, tools) nothing would run.
    m_Queue->startup(false);
    // The same object handles both halves of the channel, so every request it queues comes back to
    // handleResponse here.
    m_Channel = m_Queue->getChannel("Yunlei/Preload");
    m_Queue->addRequestHandler(m_Channel, this);
    m_Queue->addResponseHandler(m_Channel, this);
}

CGAPreloadManager::~CGAPreloadManager()
{
    // Queued requests are dropped before the handlers go, so none is handed to a worker after this
    // point.
    m_Queue->abortRequestsByChannel(m_Channel);
    // Waits for a preparation in progress, so no thread still uses a resource
    // when the requests let go of them below.
    m_Queue->removeRequestHandler(m_Channel, this);
    m_Queue->removeResponseHandler(m_Channel, this);
    // Clearing releases the resource references that pending requests still hold.
    m_Requests.clear();
}

Ogre::BackgroundProcessTicket CGAPreloadManager::RequestLoad(const std::string& resourceType,
                                                             const std::string& name)
{
    // A repeated name returns its first ticket, even if that ticket failed or was for another
    // resource type; nothing is retried.
    auto found = m_Requests.find(name);
    if (found != m_Requests.end())
        return found->second.Ticket;

    Request& request = m_Requests[name];
    // Tickets start at 1 and only grow, so the first name gets 1, the second 2, and each name gets
    // its own ticket.
    request.Ticket = m_NextTicket++;
    request.State = PreloadState::Pending;
    // The ticket is mapped before creation is attempted, so a failed ticket still resolves and
    // Finish can log its name.
    m_Names[request.Ticket] = name;
    try {
        Ogre::ResourceManager* manager =
            Ogre::ResourceGroupManager::getSingleton()._getResourceManager(resourceType);
        // Meshes get the shadow buffers that PreloadFile gives them, whichever of the
        // two makes a mesh first.
        if (resourceType == Ogre::MeshManager::getSingleton().getResourceType())
            request.Resource = Ogre::MeshManager::getSingleton()
                                   .createOrRetrieve(name, kPreloadGroup, false, nullptr, nullptr,
                                                     Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                                     Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true)
                                   .first;
        else
            request.Resource = manager->createOrRetrieve(name, kPreloadGroup).first;
    } catch (const Ogre::Exception& e) {
        // The request stays in both maps as Failed, so GetState reports it and later requests for
        // the name get this ticket.
        Finish(request, PreloadState::Failed, e.getDescription());
        return request.Ticket;
    } catch (const std::exception& e) {
        Finish(request, PreloadState::Failed, e.what());
        return request.Ticket;
    }
    // A resource that is already loaded ends its ticket at once and never reaches the queue.
    if (request.Resource->isLoaded()) {
        Finish(request, PreloadState::Loaded, "");
        return request.Ticket;
    }
    // The job carries a raw pointer; request.Resource keeps the resource referenced while the
    // ticket is Pending.
    m_Queue->addRequest(m_Channel, 0, Ogre::Any(PreloadJob{request.Ticket, request.Resource.get()}));
    return request.Ticket;
}

bool CGAPreloadManager::IsLoaded(Ogre::BackgroundProcessTicket ticket) const
{
    // Unknown tickets count as ended because GetState reports them as Failed.
    return GetState(ticket) != PreloadState::Pending;
}

PreloadState CGAPreloadManager::GetState(Ogre::BackgroundProcessTicket ticket) const
{
    auto name = m_Names.find(ticket);
    if (name == m_Names.end())
        return PreloadState::Failed;
    // at() finds the entry because every name in m_Names was inserted into m_Requests first and
    // neither map is ever pruned.
    return m_Requests.at(name->second).State;
}

Ogre::WorkQueue::Response* CGAPreloadManager::handleRequest(const Ogre::WorkQueue::Request* request,
                                                            const Ogre::WorkQueue* /*queue*/)
{
    // Only prepare runs on the worker thread; the load itself is left to handleResponse.
    const PreloadJob job = Ogre::any_cast<PreloadJob>(request->getData());
    try {
        job.Resource->prepare(true);
    } catch (const Ogre::Exception& e) {
        return OGRE_NEW Ogre::WorkQueue::Response(request, false, Ogre::Any(), e.getDescription());
    } catch (const std::exception& e) {
        return OGRE_NEW Ogre::WorkQueue::Response(request, false, Ogre::Any(), e.what());
    }
    // The response carries no data; handleResponse takes the ticket from the original request
    // instead.
    return OGRE_NEW Ogre::WorkQueue::Response(request, true, Ogre::Any());
}

void CGAPreloadManager::handleResponse(const Ogre::WorkQueue::Response* response, const Ogre::WorkQueue* /*queue*/)
{
    const PreloadJob job = Ogre::any_cast<PreloadJob>(response->getRequest()->getData());
    Request* request = FindRequest(job.Ticket);
    // A ticket that is unknown or has already ended ignores a late response.
    if (!request || request->State != PreloadState::Pending)
        return;
    if (!response->succeeded()) {
        Finish(*request, PreloadState::Failed, response->getMessages());
        return;
    }
    try {
        // Completes the load on the response thread, after the worker has prepared the resource.
        request->Resource->load();
    } catch (const Ogre::Exception& e) {
        Finish(*request, PreloadState::Failed, e.getDescription());
        return;
    } catch (const std::exception& e) {
        // A name of another kind of file (a mesh named "skin.tga") reaches that
        // file's codec, which throws what it likes; this runs inside the frame's
        // end, where nothing else would catch it.
        Finish(*request, PreloadState::Failed,
               "not a " + request->Resource->getCreator()->getResourceType() + " (" + e.what() + ")");
        return;
    }
    Finish(*request, PreloadState::Loaded, "");
}

CGAPreloadManager::Request* CGAPreloadManager::FindRequest(Ogre::BackgroundProcessTicket ticket)
{
    auto name = m_Names.find(ticket);
    return name == m_Names.end() ? nullptr : &m_Requests.at(name->second);
}

void CGAPreloadManager::Finish(Request& request, PreloadState state, const std::string& why)
{
    request.State = state;
    // The resource stays with its OGRE manager; the ticket no longer needs it.
    request.Resource.reset();
    if (state == PreloadState::Failed)
        LogDataError("Preload of " + m_Names[request.Ticket] + " failed: " + why);
}

void CGAPreloadManager::PreloadGroup(const std::string& group)
{
    // The game's own texts are GBK.
    static const std::string loadingText = Utf8ToGbk("预加载资源");
    // Lists only files (directories excluded), in the order the group reports them.
    Ogre::FileInfoListPtr files = Ogre::ResourceGroupManager::getSingleton().listResourceFileInfo(group, false);
    SetLoadingStatus(0, loadingText);
    const size_t count = files->size();
    for (size_t i = 0; i < count; ++i) {
        PreloadFile((*files)[i].filename);
        // With 4 files the reported progress is 0, 25, 50, 75, so 100 is never reported; an empty
        // group skips the loop and never divides by zero.
        SetLoadingStatus(int(i * 100 / count), loadingText);
    }
}

void CGAPreloadManager::PreloadFile(const std::string& file)
{
    // The extension starts at the first dot, so "a.b.mesh" gives ".b.mesh" and loads nothing, and
    // ".MESH" does not match.
    const size_t dot = file.find('.');
    if (dot == std::string::npos)
        return;
    const std::string extension = file.substr(dot);
    if (extension == ".mesh")
        Ogre::MeshManager::getSingleton().load(file, kPreloadGroup, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                               Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
    else if (extension == ".dds")
        Ogre::TextureManager::getSingleton().load(file, kPreloadGroup, Ogre::TEX_TYPE_2D, Ogre::MIP_DEFAULT, 1.0f,
                                                  Ogre::PF_UNKNOWN, false);
    else if (extension == ".skeleton")
        Ogre::SkeletonManager::getSingleton().load(file, kPreloadGroup);
}
